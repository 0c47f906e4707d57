// nprogress is a CommonJS module; importing it here, inside the vendor
// chunk, keeps the bundler's CommonJS helpers out of the app's own chunks.
import NProgress from 'nprogress'
import 'nprogress/nprogress.css'

export default NProgress
